.instance prototype _elements
; The null reference that ends Object.prototype's chain is null to create
; and to every conversion; split("") cuts the UTF-8 bytes ("éü" is four);
; an Array that holds itself overflows the native stack when turned into a
; text, which ends the create event with a "Stack overflow..." box while the
; game goes on to its step.
.code obj_create
.local p a
    ; p = Object.getPrototypeOf(Object.prototype)
    call.i @@GlobalScope@@, 0
    push.v -9.Object
    push.v -9.prototype
    call.i @@GlobalScope@@, 0
    push.v -9.Object
    dup.v 0
    push.v -9.getPrototypeOf
    call.v 1
    pop.v.v local.p
    ; typeof Object.create(p)
    push.v local.p
    call.i @@GlobalScope@@, 0
    push.v -9.Object
    dup.v 0
    push.v -9.create
    call.v 1
    call.i @@typeof@@, 1
    call.i show_debug_message, 1
    popz.v
    ; String(p)
    push.v local.p
    call.i @@GlobalScope@@, 0
    call.i @@GlobalScope@@, 0
    push.v -9.String
    call.v 1
    call.i show_debug_message, 1
    popz.v
    ; Number(p)
    push.v local.p
    call.i @@GlobalScope@@, 0
    call.i @@GlobalScope@@, 0
    push.v -9.Number
    call.v 1
    call.i show_debug_message, 1
    popz.v
    ; p + 1
    push.v local.p
    push.e 1
    conv.i.v
    add.v.v 1
    call.i show_debug_message, 1
    popz.v
    ; "éü".split("").length
    push.s ""
    conv.s.v
    push.s "éü"
    conv.s.v
    dup.v 0
    push.v -9.split
    call.v 1
    push.v -9.length
    call.i show_debug_message, 1
    popz.v
    ; a = [1]; a.push(a); String(a)
    push.e 1
    conv.i.v
    call.i @@NewArray@@, 1
    pop.v.v local.a
    push.v local.a
    push.v local.a
    dup.v 0
    push.v -9.push
    call.v 1
    popz.v
    push.v local.a
    call.i @@GlobalScope@@, 0
    call.i @@GlobalScope@@, 0
    push.v -9.String
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.s "not reached"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code obj_step
    push.s "the game goes on"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
