; The animation-update event runs while the draw pass poses the instance's
; skeleton; the event takes the skeleton sprite away, which frees the state
; being posed: posing stops there, and the event never runs again.
.code o_dancer_update
    push.s "update"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.v self.sprite_index
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    pop.v.v self.sprite_index
.code o_dancer_step
    push.v global.steps
    push.e 1
    add.i.v
    pop.v.v global.steps
    push.v global.steps
    push.e 4
    conv.i.v
    set.v.v eq
    bf going
    push.v self.sprite_index
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
going:
.code o_dancer_create
    push.e 0
    conv.i.v
    pop.v.v global.steps
