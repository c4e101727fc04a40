; The older sound layer: background music from tone.mp3 beside the game,
; played with sound_play and asked about through MCI_command, a WAV from the
; image (also asked through action_if_sound), and a file opened directly
; through MCI_command and paused. Once the music has finished by itself (asked
; from two seconds on), sound_loop starts it under the next alias, and two
; seconds after that it still plays until sound_stop.
.code music_create
    push.e 0
    conv.i.v
    call.i sound_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_get_kind, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_play, 1
    popz.v
    push.s "status MediaFile1 mode"
    conv.s.v
    call.i MCI_command, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_isplaying, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i sound_play, 1
    popz.v
    push.e 1
    conv.i.v
    call.i sound_isplaying, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i action_if_sound, 1
    call.i show_debug_message, 1
    popz.v
    push.s "open tone.mp3 type mpegvideo alias direct"
    conv.s.v
    call.i MCI_command, 1
    popz.v
    push.s "play direct"
    conv.s.v
    call.i MCI_command, 1
    popz.v
    push.s "pause direct"
    conv.s.v
    call.i MCI_command, 1
    popz.v
    push.s "status direct mode"
    conv.s.v
    call.i MCI_command, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v global.t
    push.e 0
    conv.i.v
    pop.v.v global.phase
.code music_step
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
    push.v global.phase
    push.e 0
    set.i.v eq
    bf not_first
    push.v global.t
    push.e 60
    set.i.v lt
    bt done
; A loaded machine may mix late: wait up to 20 seconds for the end.
    push.s "status MediaFile1 mode"
    conv.s.v
    call.i MCI_command, 1
    pop.v.v global.mode
    push.v global.mode
    push.s "playing"
    conv.s.v
    set.v.v eq
    bf finished
    push.v global.t
    push.e 600
    set.i.v lt
    bt done
finished:
    push.v global.mode
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_isplaying, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_loop, 1
    popz.v
    push.s "status MediaFile2 mode"
    conv.s.v
    call.i MCI_command, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    pop.v.v global.phase
    push.e 0
    conv.i.v
    pop.v.v global.t
    b done
not_first:
    push.v global.t
    push.e 60
    set.i.v eq
    bf done
    push.s "status MediaFile2 mode"
    conv.s.v
    call.i MCI_command, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_stop, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_isplaying, 1
    call.i show_debug_message, 1
    popz.v
    push.s "status MediaFile2 mode"
    conv.s.v
    call.i MCI_command, 1
    call.i show_debug_message, 1
    popz.v
    push.s "status direct mode"
    conv.s.v
    call.i MCI_command, 1
    call.i show_debug_message, 1
    popz.v
    push.s "close direct"
    conv.s.v
    call.i MCI_command, 1
    popz.v
    call.i game_end, 0
    popz.v
done:
