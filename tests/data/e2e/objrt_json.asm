; The standard objects a game sees through the runner: JSON written in the
; engine's layout (six decimals, booleans as null), a Date before 1970 in ISO
; form, parseInt of a hexadecimal text and a caught SyntaxError from
; JSON.parse shown through Error.prototype.toString.
.code rm_code
    push.s "{\"d\":0.1}"
    conv.s.v
    call.i @@GlobalScope@@, 0
    push.v -9.JSON
    call.i @@GlobalScope@@, 0
    push.v -9.JSON
    push.v -9.parse
    call.v 1
    call.i @@GlobalScope@@, 0
    push.v -9.JSON
    call.i @@GlobalScope@@, 0
    push.v -9.JSON
    push.v -9.stringify
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.b true
    conv.b.v
    push.s "b"
    conv.s.v
    call.i @@NewObject@@, 2
    call.i @@GlobalScope@@, 0
    push.v -9.JSON
    call.i @@GlobalScope@@, 0
    push.v -9.JSON
    push.v -9.stringify
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.d -1
    conv.d.v
    call.i @@GlobalScope@@, 0
    push.v -9.Date
    call.i @@new@@, 2
    push.d -1
    conv.d.v
    call.i @@GlobalScope@@, 0
    push.v -9.Date
    call.i @@new@@, 2
    push.v -9.toISOString
    call.v 0
    call.i show_debug_message, 1
    popz.v
    push.s "0x1A"
    conv.s.v
    call.i @@GlobalScope@@, 0
    call.i @@GlobalScope@@, 0
    push.v -9.parseInt
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.i -1
    conv.i.v
    push.i @caught
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.s "{\"a\":1} x"
    conv.s.v
    call.i @@GlobalScope@@, 0
    push.v -9.JSON
    call.i @@GlobalScope@@, 0
    push.v -9.JSON
    push.v -9.parse
    call.v 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b done
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    pop.v.v local.e
    push.v local.e
    push.v local.e
    push.v -9.toString
    call.v 0
    call.i show_debug_message, 1
    popz.v
done:
