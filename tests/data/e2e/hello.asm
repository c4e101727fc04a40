; A game that ends itself: the headless rule stops it right after the first
; room's creation code, so its game-end event never runs.
.code o_main_create
    push.s "created"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_game_end
    push.s "game end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code rm_first_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
