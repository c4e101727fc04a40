; Shaders, vertex formats and vertex buffers through the runner: a GLSL
; shader from the image fills a vertex buffer's triangles with its uniform
; colour in a surface, the frozen buffer draws the same square, and setting
; the shader that failed to compile is a fatal error naming it.
.code rm_shaders_code
    call.i shaders_are_supported, 0
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i shader_is_compiled, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i shader_is_compiled, 1
    call.i show_debug_message, 1
    popz.v
    push.s "u_colour"
    conv.s.v
    push.e 0
    conv.i.v
    call.i shader_get_uniform, 2
    pop.v.v global.u
    push.s "nothing"
    conv.s.v
    push.e 0
    conv.i.v
    call.i shader_get_uniform, 2
    call.i show_debug_message, 1
    popz.v
    call.i vertex_format_begin, 0
    popz.v
    call.i vertex_format_add_position, 0
    popz.v
    call.i vertex_format_add_colour, 0
    popz.v
    call.i vertex_format_end, 0
    pop.v.v global.f
    push.v global.f
    call.i show_debug_message, 1
    popz.v
    call.i vertex_create_buffer, 0
    pop.v.v global.vb
    push.v global.f
    push.v global.vb
    call.i vertex_begin, 2
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.vb
    call.i vertex_position, 3
    popz.v
    push.e 1
    conv.i.v
    push.d 16777215
    conv.d.v
    push.v global.vb
    call.i vertex_colour, 3
    popz.v
    push.e 0
    conv.i.v
    push.e 8
    conv.i.v
    push.v global.vb
    call.i vertex_position, 3
    popz.v
    push.e 1
    conv.i.v
    push.d 16777215
    conv.d.v
    push.v global.vb
    call.i vertex_colour, 3
    popz.v
    push.e 8
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.vb
    call.i vertex_position, 3
    popz.v
    push.e 1
    conv.i.v
    push.d 16777215
    conv.d.v
    push.v global.vb
    call.i vertex_colour, 3
    popz.v
    push.e 0
    conv.i.v
    push.e 8
    conv.i.v
    push.v global.vb
    call.i vertex_position, 3
    popz.v
    push.e 1
    conv.i.v
    push.d 16777215
    conv.d.v
    push.v global.vb
    call.i vertex_colour, 3
    popz.v
    push.e 8
    conv.i.v
    push.e 8
    conv.i.v
    push.v global.vb
    call.i vertex_position, 3
    popz.v
    push.e 1
    conv.i.v
    push.d 16777215
    conv.d.v
    push.v global.vb
    call.i vertex_colour, 3
    popz.v
    push.e 8
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.vb
    call.i vertex_position, 3
    popz.v
    push.e 1
    conv.i.v
    push.d 16777215
    conv.d.v
    push.v global.vb
    call.i vertex_colour, 3
    popz.v
    push.v global.vb
    call.i vertex_end, 1
    popz.v
    push.v global.vb
    call.i vertex_get_number, 1
    call.i show_debug_message, 1
    popz.v
    push.e 64
    conv.i.v
    push.e 64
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
    push.e 0
    conv.i.v
    call.i shader_set, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.u
    call.i shader_set_uniform_f, 5
    popz.v
    push.e -1
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.vb
    call.i vertex_submit, 3
    popz.v
    call.i shader_reset, 0
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 4
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 40
    conv.i.v
    push.e 40
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.v global.vb
    call.i vertex_freeze, 1
    popz.v
    push.v global.vb
    call.i vertex_get_number, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    popz.v
    push.e 0
    conv.i.v
    call.i draw_clear, 1
    popz.v
    push.e -1
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.vb
    call.i vertex_submit, 3
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 4
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 40
    conv.i.v
    push.e 40
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i shader_set, 1
    popz.v
    push.s "after the fatal error"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
