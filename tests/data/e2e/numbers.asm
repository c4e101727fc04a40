; Texts read as numbers. real() and the string-to-real conversion take only
; the decimal syntax; the argument getters take ToNumber's forms (hex
; without a sign, the Infinity words) and nothing the C library alone reads.
; The first block shows real(t) for each text, the second converts texts to
; reals, the third repeats "ab" by a text count (string_repeat reads it as an
; int32), the last shows abs of a text (read as a double, NaN kept).
.code rm_first_code
    push.s "information"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "nancy"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "0x1A"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "inf"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "-inf"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "NaN"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "0x1p3"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "  12.5e1xyz"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "-.5"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "1e"
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "+7."
    conv.s.v
    call.i real, 1
    call.i show_debug_message, 1
    popz.v
    push.s "0x1A"
    conv.s.d
    conv.d.v
    call.i show_debug_message, 1
    popz.v
    push.s "infinity"
    conv.s.d
    conv.d.v
    call.i show_debug_message, 1
    popz.v
    push.s "2.5e1q"
    conv.s.d
    conv.d.v
    call.i show_debug_message, 1
    popz.v
    push.s "0x3"
    conv.s.v
    push.s "ab"
    conv.s.v
    call.i string_repeat, 2
    push.s "|"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "Infinity"
    conv.s.v
    push.s "ab"
    conv.s.v
    call.i string_repeat, 2
    push.s "|"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "inf"
    conv.s.v
    push.s "ab"
    conv.s.v
    call.i string_repeat, 2
    push.s "|"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "nan"
    conv.s.v
    push.s "ab"
    conv.s.v
    call.i string_repeat, 2
    push.s "|"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "-0x2"
    conv.s.v
    push.s "ab"
    conv.s.v
    call.i string_repeat, 2
    push.s "|"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "0x1p1"
    conv.s.v
    push.s "ab"
    conv.s.v
    call.i string_repeat, 2
    push.s "|"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s " 2 "
    conv.s.v
    push.s "ab"
    conv.s.v
    call.i string_repeat, 2
    push.s "|"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "-0x10"
    conv.s.v
    call.i abs, 1
    call.i show_debug_message, 1
    popz.v
    push.s "-Infinity"
    conv.s.v
    call.i abs, 1
    call.i show_debug_message, 1
    popz.v
    push.s "inf"
    conv.s.v
    call.i abs, 1
    call.i show_debug_message, 1
    popz.v
