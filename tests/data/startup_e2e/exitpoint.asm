; Every event around the first room's start says that it ran. The room-start
; event ends the game, so a run that gets that far also shows the room-end and
; game-end events; the game-end event also writes a file beside the game.
.code o_main_create
    push.s "create"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_instance
    push.s "instance code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_game_start
    push.s "game start"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code rm_first_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_room_start
    push.s "room start"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
.code o_main_room_end
    push.s "room end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_game_end
    push.s "game end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.s "game_end.txt"
    conv.s.v
    call.i file_text_open_write, 1
    pop.v.v global.file
    push.v global.file
    call.i file_text_close, 1
    popz.v
