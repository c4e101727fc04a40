; The interaction builtins keep the highscore table: two scores added, the
; best one first, the table written to the save area when the game ends.
.code rm_scores_code
    call.i highscore_clear, 0
    popz.v
    push.d 50
    conv.d.v
    push.s "ann"
    conv.s.v
    call.i highscore_add, 2
    popz.v
    push.d 70
    conv.d.v
    push.s "bob"
    conv.s.v
    call.i highscore_add, 2
    popz.v
    push.d 1
    conv.d.v
    call.i highscore_name, 1
    call.i show_debug_message, 1
    popz.v
    push.d 2
    conv.d.v
    call.i highscore_value, 1
    call.i show_debug_message, 1
    popz.v
