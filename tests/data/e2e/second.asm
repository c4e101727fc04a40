; The game the first one hands over to with -exit.
.code rm_second_code
    push.s "second game"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
