; The matrix builtins without a device: a built matrix, a product, the
; sphere test before any frustum, the transform stack refusing a push, and
; a bad matrix type stopping the game with its error.
.code rm_first_code
    ; matrix_build(10, 20, 30, 0, 0, 0, 1, 1, 1)
    push.d 1
    conv.d.v
    push.d 1
    conv.d.v
    push.e 1
    conv.i.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 30
    conv.d.v
    push.d 20
    conv.d.v
    push.e 10
    conv.i.v
    call.i matrix_build, 9
    call.i show_debug_message, 1
    popz.v
    ; matrix_multiply(matrix_build(1, 0, 0, 0, 0, 0, 1, 1, 1), matrix_build(0, 0, 0, 0, 0, 0, 2, 2, 2))
    push.d 2
    conv.d.v
    push.d 2
    conv.d.v
    push.d 2
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    call.i matrix_build, 9
    push.d 1
    conv.d.v
    push.d 1
    conv.d.v
    push.d 1
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 1
    conv.d.v
    call.i matrix_build, 9
    call.i matrix_multiply, 2
    call.i show_debug_message, 1
    popz.v
    ; frustum_test_sphere(1000, 0, 0, 1) before any frustum_build
    push.d 1
    conv.d.v
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.d 1000
    conv.d.v
    call.i frustum_test_sphere, 4
    call.i show_debug_message, 1
    popz.v
    call.i d3d_transform_stack_push, 0
    call.i show_debug_message, 1
    popz.v
    push.d 3
    conv.d.v
    call.i matrix_get, 1
    call.i show_debug_message, 1
    popz.v
