; A runtime error two calls deep, with strings made at run time, string
; constants and an array on the stacks of the event and of both scripts,
; below the failing addition's operands and among them. The error is fatal:
; nothing after it runs, and what the stacks held is let go on the way out
; (a sanitizer build reports any of it left at exit).
.code o_main_create
.local arr
    push.s "in the array"
    conv.s.v
    push.e 1
    pop.v.v local.arr[]
    push.v local.arr
    push.s "kept"
    push.i 1000
    conv.i.v
    push.s "0123456789"
    conv.s.v
    call.i string_repeat, 2
    call.i outer, 1
    popz.v
    popz.s
    popz.v
    push.s "after the call"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.script outer
    push.s "kept"
    conv.s.v
    push.v self.argument0
    call.i inner, 1
    popz.v
    popz.v
    push.s "after the inner call"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.script inner
    push.s "kept"
    push.s "text"
    conv.s.v
    push.e 1
    conv.i.v
    add.v.v
    popz.v
    popz.s
    push.s "after the error"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code rm_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
