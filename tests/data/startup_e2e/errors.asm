; Two errors that are not fatal in one event, then the room's code; the first
; step ends the game.
.code o_main_create
    push.e 99
    conv.i.v
    call.i ds_list_size, 1
    popz.v
    push.s "after the first error"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.e 99
    conv.i.v
    call.i ds_list_size, 1
    popz.v
    push.s "after the second error"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_step
    push.s "step"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
.code rm_first_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
