; game_restart starts the game again from its first room within the same pass;
; a global that survives the restart makes the second visit end the game.
.code o_one_create
    push.s "room one"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_one_step
    call.i room_goto_next, 0
    popz.v
.code o_ctrl_create
    push.s "restarted"
    conv.s.v
    call.i variable_global_exists, 1
    conv.v.b
    bt known
    push.e 0
    conv.i.v
    pop.v.v global.restarted
known:
    push.s "room two"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_ctrl_step
    push.v global.restarted
    push.e 0
    set.i.v eq
    bt restart
    call.i game_end, 0
    popz.v
    exit.i
restart:
    push.e 1
    conv.i.v
    pop.v.v global.restarted
    call.i game_restart, 0
    popz.v
.code o_ctrl_game_end
    push.s "game end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
