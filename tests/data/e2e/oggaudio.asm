; A game with a compressed sound, an audio group loaded from its file and a
; sync group: it asks about group 0, loads group 1, plays the Ogg sound and
; starts a sync group; when event 72 arrives it prints the event's map, plays
; a sound of the loaded group and ends.
.code ogg_create
    push.e 0
    conv.i.v
    call.i audio_group_load, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i audio_group_is_loaded, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i audio_group_load_progress, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i audio_group_load, 1
    call.i show_debug_message, 1
    popz.v
    ; a second load while loading is refused
    push.e 1
    conv.i.v
    call.i audio_group_load, 1
    call.i show_debug_message, 1
    popz.v
    ; audio_play_sound(snd_ogg, 1, 0)
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i audio_play_sound, 3
    pop.v.v global.v
    push.e 0
    conv.i.v
    call.i audio_sound_length, 1
    call.i show_debug_message, 1
    popz.v
    ; a looping sync group with the Ogg sound in slot 0
    push.e 1
    conv.i.v
    call.i audio_create_sync_group, 1
    pop.v.v global.g
    push.v global.g
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.g
    call.i audio_play_in_sync_group, 4
    call.i show_debug_message, 1
    popz.v
    push.v global.g
    call.i audio_start_sync_group, 1
    popz.v
    push.v global.g
    call.i audio_sync_group_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v global.t
.code ogg_step
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
    push.v global.t
    push.e 600
    set.i.v eq
    bf going
    push.s "no event 72"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
going:
.code ogg_async
    push.v self.async_load
    call.i json_encode, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i audio_group_is_loaded, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    call.i audio_play_sound, 3
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.v
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.g
    call.i audio_sync_group_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.g
    call.i audio_stop_sync_group, 1
    popz.v
    call.i game_end, 0
    popz.v
