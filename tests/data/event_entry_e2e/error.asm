; A runtime error in the step event of the first of two instances: the
; error is reported as that instance's, with its object and event, and is
; fatal: nothing more of its code runs.
.code o_err_step
    push.s "err "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v self.x
    push.e 1
    set.i.v eq
    bf fine
    ; "text" + 1
    push.e 1
    conv.i.v
    push.s "text"
    conv.s.v
    add.v.v
    popz.v
    push.s "past the error"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
fine:
.code o_after_step
    push.s "after"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
