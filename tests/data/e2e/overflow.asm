; A script that calls itself without end reaches the interpreter's stack cap:
; the event's frame ends there and the game goes on.
.code o_main_create
    push.s "before"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i runaway, 1
    popz.v
    push.s "after"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code rm_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.script runaway
    push.v self.argument0
    push.e 1
    add.i.v
    call.i runaway, 1
    ret.v
