; A game that ends itself: the headless rule stops it right after the first
; room's creation code, and the game-end event still runs on the way out.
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
