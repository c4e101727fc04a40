; A game whose first room's code is all it runs.
.code rm_first_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
