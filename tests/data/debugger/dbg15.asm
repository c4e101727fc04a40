; The debugger test game of the newer format, whose names live in separate
; global and instance tables: the counter's hp sits in the first instance
; slot, its cnt in the second and grows every step; only the holder has q.
.global points
.instance hp cnt q
.code o_counter_create
    push.d 100
    conv.d.v
    pop.v.v self.hp
    push.d 0
    conv.d.v
    pop.v.v self.cnt
    push.d 42
    conv.d.v
    pop.v.v global.points
.code o_counter_step
    push.v self.cnt
    push.d 1
    add.d.v
    pop.v.v self.cnt
.code o_holder_create
    push.d 7
    conv.d.v
    pop.v.v self.q
