; The instance's position moved by the step event in the idioms the
; interpreter runs in place: x += 5, and x -= 20 once x >= 20; y += 1 from
; 2^24, which single precision cannot follow with its next integer. Each step
; prints x, x - 3, bbox_left and bbox_top (without a sprite, the rounded
; position: each store must leave the box to be recomputed); the fourth step
; ends the game. tests/e2e/fields_e2e.py works out every line.
.instance n

.code o_mover_create
    push.e 0
    conv.i.v
    pop.v.v self.n

.code o_mover_step
    push.v self.x
    push.e 5
    add.i.v
    pop.v.v self.x
    push.v self.x
    push.e 20
    set.i.v ge
    bf moved
    push.v self.x
    push.e 20
    sub.i.v
    pop.v.v self.x
moved:
    push.v self.y
    push.e 1
    add.i.v
    pop.v.v self.y
    push.v self.x
    call.i show_debug_message, 1
    popz.v
    push.v self.x
    push.e 3
    sub.i.v
    call.i show_debug_message, 1
    popz.v
    push.v self.bbox_left
    call.i show_debug_message, 1
    popz.v
    push.v self.bbox_top
    call.i show_debug_message, 1
    popz.v
    push.v self.n
    push.e 1
    add.i.v
    pop.v.v self.n
    push.v self.n
    push.e 4
    set.i.v lt
    bt more
    call.i game_end, 0
    popz.v
more:
