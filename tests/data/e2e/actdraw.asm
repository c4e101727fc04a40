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
    ; a textured user primitive takes the red quarter of a sprite's page entry
    push.v global.s
    call.i surface_set_target, 1
    popz.v
    push.e 0
    conv.i.v
    call.i draw_clear, 1
    popz.v
    push.d 16777215
    conv.d.v
    call.i draw_set_colour, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i sprite_get_texture, 2
    pop.v.v global.tex
    push.v global.tex
    push.e 4
    conv.i.v
    call.i draw_primitive_begin_texture, 2
    popz.v
    push.d 0.0
    conv.d.v
    push.d 0.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_vertex_texture, 4
    popz.v
    push.d 0.0
    conv.d.v
    push.d 0.5
    conv.d.v
    push.e 0
    conv.i.v
    push.e 8
    conv.i.v
    call.i draw_vertex_texture, 4
    popz.v
    push.d 0.5
    conv.d.v
    push.d 0.0
    conv.d.v
    push.e 8
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_vertex_texture, 4
    popz.v
    push.d 0.0
    conv.d.v
    push.d 0.5
    conv.d.v
    push.e 0
    conv.i.v
    push.e 8
    conv.i.v
    call.i draw_vertex_texture, 4
    popz.v
    push.d 0.5
    conv.d.v
    push.d 0.5
    conv.d.v
    push.e 8
    conv.i.v
    push.e 8
    conv.i.v
    call.i draw_vertex_texture, 4
    popz.v
    push.d 0.5
    conv.d.v
    push.d 0.0
    conv.d.v
    push.e 8
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_vertex_texture, 4
    popz.v
    call.i draw_primitive_end, 0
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
    call.i game_end, 0
    popz.v
