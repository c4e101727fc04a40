; 3-D drawing through the builtins: a lit quad made as a model, saved,
; loaded back and drawn into a surface; the lit pixel, the model file and
; the load answers are checked by the e2e script.
.code rm_d3draw_code
    push.e 16
    conv.i.v
    push.e 16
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
    push.d 16777215.0
    conv.d.v
    call.i draw_set_colour, 1
    popz.v
    push.e 1
    conv.i.v
    call.i d3d_set_lighting, 1
    popz.v
    push.d 16777215.0
    conv.d.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i d3d_light_define_direction, 5
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i d3d_light_enable, 2
    popz.v
    push.d 2105376.0
    conv.d.v
    call.i d3d_light_define_ambient, 1
    popz.v
    call.i d3d_model_create, 0
    pop.v.v global.m
    push.e 4
    conv.i.v
    push.v global.m
    call.i d3d_model_primitive_begin, 2
    popz.v
    push.d -1.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.m
    call.i d3d_model_vertex_normal, 7
    popz.v
    push.d -1.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 16
    conv.i.v
    push.v global.m
    call.i d3d_model_vertex_normal, 7
    popz.v
    push.d -1.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 16
    conv.i.v
    push.e 16
    conv.i.v
    push.v global.m
    call.i d3d_model_vertex_normal, 7
    popz.v
    push.d -1.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 16
    conv.i.v
    push.e 16
    conv.i.v
    push.v global.m
    call.i d3d_model_vertex_normal, 7
    popz.v
    push.d -1.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 16
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.m
    call.i d3d_model_vertex_normal, 7
    popz.v
    push.d -1.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.m
    call.i d3d_model_vertex_normal, 7
    popz.v
    push.v global.m
    call.i d3d_model_primitive_end, 1
    popz.v
    push.s "models/quad.d3d"
    conv.s.v
    push.v global.m
    call.i d3d_model_save, 2
    call.i show_debug_message, 1
    popz.v
    call.i d3d_model_create, 0
    pop.v.v global.n
    push.s "models/quad.d3d"
    conv.s.v
    push.v global.n
    call.i d3d_model_load, 2
    call.i show_debug_message, 1
    popz.v
    push.d -1.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.n
    call.i d3d_model_draw, 5
    popz.v
    push.e 0
    conv.i.v
    call.i d3d_set_lighting, 1
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 8
    conv.i.v
    push.e 8
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.s "models/bad.d3d"
    conv.s.v
    call.i file_text_open_write, 1
    pop.v.v global.f
    push.s "101"
    conv.s.v
    push.v global.f
    call.i file_text_write_string, 2
    popz.v
    push.v global.f
    call.i file_text_close, 1
    popz.v
    push.s "models/bad.d3d"
    conv.s.v
    push.v global.n
    call.i d3d_model_load, 2
    call.i show_debug_message, 1
    popz.v
    push.s "models/missing.d3d"
    conv.s.v
    push.v global.n
    call.i d3d_model_load, 2
    call.i show_debug_message, 1
    popz.v
    push.e 255
    conv.i.v
    push.e 10
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 8
    conv.i.v
    call.i d3d_light_define_point, 6
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
