; A game on the in-memory Steam: stats refused before they arrive, three
; achievements in one step, a float stat taken as an integer, a queued
; upload and download on one board, a cloud file, and the Steam events
; printed as JSON. It ends at its eighth step.
.code o_main_create
    call.i steam_initialised, 0
    call.i show_debug_message, 1
    popz.v
    push.s "A"
    conv.s.v
    call.i steam_set_achievement, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v global.t
.code o_main_step
    push.v global.t
    push.e 2
    set.i.v eq
    bf later
    call.i steam_stats_ready, 0
    call.i show_debug_message, 1
    popz.v
    push.s "A"
    conv.s.v
    call.i steam_set_achievement, 1
    call.i show_debug_message, 1
    popz.v
    push.s "B"
    conv.s.v
    call.i steam_set_achievement, 1
    call.i show_debug_message, 1
    popz.v
    push.s "C"
    conv.s.v
    call.i steam_set_achievement, 1
    call.i show_debug_message, 1
    popz.v
    push.d 2.7
    conv.d.v
    push.s "F"
    conv.s.v
    call.i steam_set_stat_float, 2
    call.i show_debug_message, 1
    popz.v
    push.s "F"
    conv.s.v
    call.i steam_get_stat_float, 1
    call.i show_debug_message, 1
    popz.v
    push.e 10
    conv.i.v
    push.s "Scores"
    conv.s.v
    call.i steam_upload_score, 2
    call.i show_debug_message, 1
    popz.v
    push.e 10
    conv.i.v
    push.e 1
    conv.i.v
    push.s "Scores"
    conv.s.v
    call.i steam_download_scores, 3
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    push.s "ab"
    conv.s.v
    push.s "c.txt"
    conv.s.v
    call.i steam_file_write, 3
    call.i show_debug_message, 1
    popz.v
    push.s "c.txt"
    conv.s.v
    call.i steam_file_read, 1
    call.i show_debug_message, 1
    popz.v
    push.e 6
    conv.i.v
    call.i steam_activate_overlay, 1
    call.i show_debug_message, 1
    popz.v
later:
    push.v global.t
    push.e 8
    set.i.v eq
    bf next
    call.i game_end, 0
    popz.v
next:
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
.code o_main_steam
    push.v self.async_load
    call.i json_encode, 1
    call.i show_debug_message, 1
    popz.v
