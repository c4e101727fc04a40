; a[0] = 1; b = a; a[1] = 2 with global a and b: a keeps owning its array,
; so the write lands in the array b shares and b[1] is 2. A write through b,
; which does not own it, copies first: a[0] stays 1.
.code o_main_create
    push.e 1
    conv.i.v
    push.i 0
    pop.v.v global.a[]
    push.v global.a
    pop.v.v global.b
    push.e 2
    conv.i.v
    push.i 1
    pop.v.v global.a[]
    push.i 1
    push.v global.b[]
    call.i show_debug_message, 1
    popz.v
    push.e 9
    conv.i.v
    push.i 0
    pop.v.v global.b[]
    push.i 0
    push.v global.a[]
    call.i show_debug_message, 1
    popz.v
.code rm_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
