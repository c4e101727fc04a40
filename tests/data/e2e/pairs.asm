; After object_delete(o_b), object_set_parent rebuilds the collision pairs:
; the pair {o_a, o_b} names an object that is gone, and the collision phase
; passes over it. Then game_restart rebuilds them again.
.code a_hits_b
    push.s "hit"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code ctrl_create
    push.s "t"
    conv.s.v
    call.i variable_global_exists, 1
    conv.v.b
    bt known
    push.e 0
    conv.i.v
    pop.v.v global.t
known:
.code ctrl_step
    push.v global.t
    push.e 0
    set.i.v eq
    bf step1
    push.e 1
    conv.i.v
    call.i object_delete, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 2
    conv.i.v
    call.i object_set_parent, 2
    popz.v
    push.s "deleted"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    b next
step1:
    push.v global.t
    push.e 1
    set.i.v eq
    bf step2
    call.i game_restart, 0
    popz.v
    b next
step2:
    push.v global.t
    push.e 3
    set.i.v eq
    bf next
    push.s "done"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
next:
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
