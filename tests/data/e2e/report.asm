; A non-fatal error three calls deep: the create event calls event_user, whose
; handler calls a script, whose sqrt of a negative number is reported and the
; game goes on.
.code o_main_create
    push.e 0
    conv.i.v
    call.i event_user, 1
    popz.v
.code o_main_user0
    push.e 1
    conv.i.v
    call.i helper, 1
    popz.v
.script helper
    push.d -1
    conv.d.v
    call.i sqrt, 1
    popz.v
    push.s "after"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code rm_first_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
