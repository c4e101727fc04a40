; Fill then sum an instance array of 5,000,000 elements:
; for (var i = 0; i < 5000000; i++) a[i] = i;
; var s = 0; for (var i = 0; i < 5000000; i++) s += a[i];
.instance a
.code o_main_create
.local i s
    push.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.i 5000000
    set.i.v lt
    bf filled
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v self.a[]
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b fill
filled:
    push.e 0
    conv.i.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
sum:
    push.v local.i
    push.i 5000000
    set.i.v lt
    bf summed
    push.v local.s
    push.v local.i
    conv.v.i
    push.v self.a[]
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b sum
summed:
    push.v local.s
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
