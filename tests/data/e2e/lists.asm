; Instances whose objects change under them: a new parent (o_b moves from
; o_a to o_c), a deleted child object (o_k under o_p), and an instance_change
; in the same event as a deactivation (o_x into o_y). Each step prints
; instance counts; destroyed instances must leave no trace in any list.
.code ctrl_create
    push.e 0
    conv.i.v
    pop.v.v global.t
.code ctrl_step
    push.v global.t
    push.e 0
    set.i.v eq
    bf step1
    ; object_set_parent(o_b, o_c): the family moves to o_c
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    call.i object_set_parent, 2
    popz.v
    push.e 0
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.i 1
    pushenv b_end
b_body:
    call.i instance_destroy, 0
    popz.v
b_end:
    popenv b_body
    ; object_delete(o_k) with its instance alive, then destroy that instance
    push.e 4
    conv.i.v
    call.i object_delete, 1
    popz.v
    push.e 3
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.i 100003
    pushenv k_end
k_body:
    call.i instance_destroy, 0
    popz.v
k_end:
    popenv k_body
    ; with (o_x) { instance_change(o_y, false); instance_deactivate_object(self) }
    push.i 5
    pushenv x_end
x_body:
    push.e 0
    conv.i.v
    push.e 6
    conv.i.v
    call.i instance_change, 2
    popz.v
    push.e -1
    conv.i.v
    call.i instance_deactivate_object, 1
    popz.v
x_end:
    popenv x_body
    b next
step1:
    push.v global.t
    push.e 1
    set.i.v eq
    bf step2
    call.i instance_activate_all, 0
    popz.v
    push.e 3
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    b next
step2:
    push.v global.t
    push.e 2
    set.i.v eq
    bf step3
    push.e 6
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.e 5
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.i 6
    pushenv y_end
y_body:
    call.i instance_destroy, 0
    popz.v
y_end:
    popenv y_body
    b next
step3:
    push.e 5
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.e 6
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.e 2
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
