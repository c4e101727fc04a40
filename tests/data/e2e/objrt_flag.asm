; A game whose header switches the object runtime on runs with it on in
; the interpreter: an instance reached as an object reads its builtin
; variables through accessors (this.x of an instance at x 32), a function
; called through its value finds its arguments object in local slot 0, and
; storing an unset value throws a ReferenceError.
.instance prototype _elements
.code obj_create
    call.i @@This@@, 0
    push.v -9.x
    call.i show_debug_message, 1
    popz.v
    push.e 8
    conv.i.v
    push.e 7
    conv.i.v
    call.i @@GlobalScope@@, 0
    push.i 100000
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 2
    call.i show_debug_message, 1
    popz.v
    push.i -1
    conv.i.v
    push.i @caught
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.i 999999
    conv.i.v
    call.i @@script_ref@@, 1
    pop.v.v self.foo
    call.i @@try_unhook@@, 0
    popz.v
    push.s "stored"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    dup.v 0
    push.v -9.name
    call.i show_debug_message, 1
    popz.v
    push.v -9.message
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
.script count_args
.args 2
.local arguments
    push.v local.arguments
    push.v -9.length
    ret.v
