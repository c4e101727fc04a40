; Deep recursion: twice(n) = twice(n - 1) + 2 * argument0, reading the
; caller's argument0 twice after its call returns, so that each level sees
; its own argument far past the first growths of the interpreter stack:
; twice(1000) is 1000 * 1001.
.code o_main_create
    push.i 1000
    conv.i.v
    call.i twice, 1
    call.i show_debug_message, 1
    popz.v
.code rm_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.script twice
    push.v self.argument0
    push.e 0
    set.i.v le
    bf recurse
    push.d 0
    conv.d.v
    ret.v
recurse:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i twice, 1
    push.v self.argument0
    add.v.v
    push.v self.argument0
    add.v.v
    ret.v
