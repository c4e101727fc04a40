; A game that ends while its looping tone plays, with a text file still open.
; Run again in the same process (-exit names it once more), it finds the file
; written, and the tone plays in the second run as in the first.
.code end_create
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i audio_play_sound, 3
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    push.s "mark.txt"
    conv.s.v
    call.i file_exists, 1
    conv.v.b
    bt again
    push.s "mark.txt"
    conv.s.v
    call.i file_text_open_write, 1
    pop.v.v global.f
    push.s "written at the end"
    conv.s.v
    push.v global.f
    call.i file_text_write_string, 2
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
again:
    push.s "mark.txt"
    conv.s.v
    call.i file_text_open_read, 1
    pop.v.v global.f
    push.v global.f
    call.i file_text_read_string, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.f
    call.i file_text_close, 1
    popz.v
    call.i game_end, 0
    popz.v
; game_restart while the tone plays: the restarted game plays it again, and
; a global that survives the restart ends the game on the second start.
.code restart_create
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i audio_play_sound, 3
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    push.s "restarted"
    conv.s.v
    call.i variable_global_exists, 1
    conv.v.b
    bt second
    push.e 1
    conv.i.v
    pop.v.v global.restarted
    call.i game_restart, 0
    popz.v
    exit.i
second:
    push.s "after the restart"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
