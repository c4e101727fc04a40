; Instances activated in the same step, before the lists catch up: with
; (o_p) adds those whose object is o_p itself, in the order they were
; activated; instance_exists (o_p) also counts a descendant's instance.
.code ctrl_create
    push.e 0
    conv.i.v
    pop.v.v global.t
.code ctrl_step
    push.v global.t
    push.e 0
    set.i.v eq
    bf step1
    ; 100003 sorts in front of 100002 from now on
    push.i 100003
    pushenv d_end
d_body:
    push.e -10
    conv.i.v
    pop.v.v self.depth
d_end:
    popenv d_body
    b next
step1:
    push.v global.t
    push.e 1
    set.i.v eq
    bf step2
    push.e 0
    conv.i.v
    call.i instance_deactivate_object, 1
    popz.v
    b next
step2:
    push.v global.t
    push.e 2
    set.i.v eq
    bf step3
    push.i 100004
    conv.i.v
    call.i instance_activate_object, 1
    popz.v
    push.e 0
    conv.i.v
    call.i instance_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.i 100002
    conv.i.v
    call.i instance_activate_object, 1
    popz.v
    push.i 100003
    conv.i.v
    call.i instance_activate_object, 1
    popz.v
    push.i 0
    pushenv p_end
p_body:
    push.v self.id
    call.i show_debug_message, 1
    popz.v
p_end:
    popenv p_body
    b next
step3:
    push.e 0
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
next:
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
