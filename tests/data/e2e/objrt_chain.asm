.instance prototype _elements
; Reads through a prototype chain, objects made and read back, and pushes
; onto an Array, over three steps with the collector running between them.
; base holds deep = 1; mid = Object.create(base); top = Object.create(mid).
; Each step prints top.deep, a new object's w and the Array's length after
; a push; after the first step mid takes its own deep (20), after the
; second top does (300), and each shadows the ones above it.
.code chain_create
    push.e 1
    conv.i.v
    push.s "deep"
    conv.s.v
    call.i @@NewObject@@, 2
    pop.v.v global.base
    push.v global.base
    call.i @@GlobalScope@@, 0
    push.v -9.Object
    dup.v 0
    push.v -9.create
    call.v 1
    pop.v.v global.mid
    push.v global.mid
    call.i @@GlobalScope@@, 0
    push.v -9.Object
    dup.v 0
    push.v -9.create
    call.v 1
    pop.v.v global.top
    call.i @@NewArray@@, 0
    pop.v.v global.arr
    push.e 0
    conv.i.v
    pop.v.v global.made
.code chain_step
.local o
    push.v global.top
    push.v -9.deep
    call.i show_debug_message, 1
    popz.v
    push.v global.made
    push.s "w"
    conv.s.v
    call.i @@NewObject@@, 2
    pop.v.v local.o
    push.v local.o
    push.v -9.w
    call.i show_debug_message, 1
    popz.v
    push.v global.made
    push.v global.arr
    dup.v 0
    push.v -9.push
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.v global.made
    push.e 1
    add.i.v
    pop.v.v global.made
    push.v global.made
    push.i 1
    set.i.v eq
    bf not_first
    push.i 20
    conv.i.v
    push.v global.mid
    pop.v.v -9.deep
not_first:
    push.v global.made
    push.i 2
    set.i.v eq
    bf not_second
    push.i 300
    conv.i.v
    push.v global.top
    pop.v.v -9.deep
not_second:
    push.v global.made
    push.i 3
    set.i.v lt
    bt more
    push.v global.arr
    push.v -9.length
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
more:
