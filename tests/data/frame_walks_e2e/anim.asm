; Neither instance has a sprite, so every step wraps its image_index: o_spin
; has an animation-end handler and counts it every step, o_plain has none and
; only advances by half a frame a step. The game ends in the third end step.
.code o_spin_create
    push.e 0
    conv.i.v
    pop.v.v global.ended
    push.e 0
    conv.i.v
    pop.v.v global.steps
.code o_spin_ended
    push.v global.ended
    push.e 1
    add.i.v
    pop.v.v global.ended
.code o_spin_end
    push.s "ended "
    conv.s.v
    push.v global.ended
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_plain_create
    push.d 0.5
    conv.d.v
    pop.v.v self.image_speed
.code o_plain_end
    push.s "plain "
    conv.s.v
    push.v self.image_index
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v global.steps
    push.e 1
    add.i.v
    pop.v.v global.steps
    push.v global.steps
    push.e 3
    set.i.v eq
    bf going
    call.i game_end, 0
    popz.v
going:
