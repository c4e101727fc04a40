; Math, Boolean and Number in a game with the object runtime on. The first
; Math.random after start-up is the C library's first rand() after seeding
; with 2101988: 15734 / 32767. Then the printf form of toExponential with
; its three exponent digits, a radix text, round's tie to even, a Boolean
; object's text, toPrecision's padded zeros and Number of a hex text.
.code rm_code
    push.d 32767
    conv.d.v
    call.i @@GlobalScope@@, 0
    push.v -9.Math
    call.i @@GlobalScope@@, 0
    push.v -9.Math
    push.v -9.random
    call.v 0
    mul.v.v 1
    call.i show_debug_message, 1
    popz.v

    push.d 123456
    conv.d.v
    push.d 123456
    conv.d.v
    push.v -9.toExponential
    call.v 0
    call.i show_debug_message, 1
    popz.v

    push.e 16
    conv.i.v
    push.e 255
    conv.i.v
    push.e 255
    conv.i.v
    push.v -9.toString
    call.v 1
    call.i show_debug_message, 1
    popz.v

    push.d 2.5
    conv.d.v
    call.i @@GlobalScope@@, 0
    push.v -9.Math
    call.i @@GlobalScope@@, 0
    push.v -9.Math
    push.v -9.round
    call.v 1
    call.i show_debug_message, 1
    popz.v

    push.b false
    conv.b.v
    call.i @@GlobalScope@@, 0
    push.v -9.Boolean
    call.i @@new@@, 2
    pop.v.v local.b
    push.v local.b
    push.v local.b
    push.v -9.toString
    call.v 0
    call.i show_debug_message, 1
    popz.v

    push.e 3
    conv.i.v
    push.e 5
    conv.i.v
    push.e 5
    conv.i.v
    push.v -9.toPrecision
    call.v 1
    call.i show_debug_message, 1
    popz.v

    push.s "0x1F"
    conv.s.v
    call.i @@GlobalScope@@, 0
    call.i @@GlobalScope@@, 0
    push.v -9.Number
    call.v 1
    call.i show_debug_message, 1
    popz.v
