; A date before 1970 is a fatal runtime error of the date builtins: nothing
; after it runs, neither in the script nor in the event that called it.
.code o_main_create
    push.s "before"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i make_date, 0
    popz.v
    push.s "after the script"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code rm_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.script make_date
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.i 1960
    conv.i.v
    call.i date_create_date, 3
    popz.v
    push.s "after the error"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.d 0
    conv.d.v
    ret.v
