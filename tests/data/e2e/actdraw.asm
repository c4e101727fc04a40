; Drag-and-drop drawing actions reach the primitives and the draw colour:
; a filled red rectangle and a red line in a black surface, read back.
.code rm_actdraw_code
    push.e 10
    conv.i.v
    push.e 20
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.s
    push.v global.s
    call.i surface_set_target, 1
    popz.v
    push.e 0
    conv.i.v
    call.i draw_clear, 1
    popz.v
    push.e 255
    conv.i.v
    call.i action_color, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 5
    conv.i.v
    push.e 5
    conv.i.v
    push.e 2
    conv.i.v
    push.e 2
    conv.i.v
    call.i action_draw_rectangle, 5
    popz.v
    push.e 8
    conv.i.v
    push.e 19
    conv.i.v
    push.e 8
    conv.i.v
    push.e 0
    conv.i.v
    call.i action_draw_line, 4
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 10
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 8
    conv.i.v
    push.e 10
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    call.i draw_get_colour, 0
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
