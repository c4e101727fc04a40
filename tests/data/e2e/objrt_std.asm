; With the object runtime on, the global object carries "resource" (the
; later of two sprites of one name wins), "tl" (the engine's builtins as
; function objects whose length is the registered argument count, -1 for a
; variadic one) and, under tl, copies of the global variables as they were
; when the game started. The sounds and shaders are there too.
.code rm_code
    call.i @@GlobalScope@@, 0
    push.v -9.resource
    push.v -9.spr_twin
    call.i show_debug_message, 1
    popz.v
    call.i @@GlobalScope@@, 0
    push.v -9.tl
    push.v -9.max
    call.i @@typeof@@, 1
    call.i show_debug_message, 1
    popz.v
    call.i @@GlobalScope@@, 0
    push.v -9.tl
    push.v -9.max
    push.v -9.length
    call.i show_debug_message, 1
    popz.v
    call.i @@GlobalScope@@, 0
    push.v -9.tl
    push.v -9.show_debug_message
    push.v -9.length
    call.i show_debug_message, 1
    popz.v
    push.e 5
    conv.i.v
    pop.v.v global.score_seen
    push.v global.score_seen
    call.i show_debug_message, 1
    popz.v
    call.i @@GlobalScope@@, 0
    push.v -9.tl
    push.v -9.score_seen
    call.i @@typeof@@, 1
    call.i show_debug_message, 1
    popz.v
    call.i @@GlobalScope@@, 0
    push.v -9.resource
    push.v -9.snd_ping
    call.i show_debug_message, 1
    popz.v
    call.i @@GlobalScope@@, 0
    push.v -9.resource
    push.v -9.sh_plain
    call.i show_debug_message, 1
    popz.v
; Object.freeze leaves a property read-only, so the write after it is
; refused; push appends to an Array and answers the new length.
    push.e 1
    conv.i.v
    push.s "a"
    conv.s.v
    call.i @@NewObject@@, 2
    pop.v.v global.frozen
    push.v global.frozen
    call.i @@GlobalScope@@, 0
    push.v -9.Object
    dup.v 0
    push.v -9.freeze
    call.v 1
    popz.v
    push.e 2
    conv.i.v
    push.v global.frozen
    pop.v.v -9.a
    push.v global.frozen
    push.v -9.a
    call.i show_debug_message, 1
    popz.v
    call.i @@NewArray@@, 0
    pop.v.v global.pushed
    push.e 5
    conv.i.v
    push.v global.pushed
    dup.v 0
    push.v -9.push
    call.v 1
    popz.v
    push.e 6
    conv.i.v
    push.v global.pushed
    dup.v 0
    push.v -9.push
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.v global.pushed
    push.v -10.key
    call.i show_debug_message, 1
    popz.v
