; With the object runtime on, the operators convert as ES5 does: + of a
; text and a number joins their texts, == compares a number with a text as
; numbers, < compares texts by code points, and numbers print in their
; shortest form.
.code rm_code
    push.s "a"
    conv.s.v
    push.e 1
    conv.i.v
    add.v.v 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.s "1"
    conv.s.v
    set.v.v 12
    bf different
    push.s "1 == '1'"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
different:
    push.s "ab"
    conv.s.v
    push.s "abc"
    conv.s.v
    set.v.v 7
    bf notless
    push.s "'ab' < 'abc'"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
notless:
    push.s "x"
    conv.s.v
    push.d 0.1
    conv.d.v
    add.v.v 1
    call.i show_debug_message, 1
    popz.v
