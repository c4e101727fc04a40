; Particles, effects and the sound resource builtins through the runner:
; particles made, drawn into a surface and aged by the step's particle
; phase; the effect systems and types, whose particles room start clears;
; the older sound layer's answers without sounds.
.code rm_first_code
    call.i part_system_create, 0
    pop.v.v global.sys
    call.i part_type_create, 0
    pop.v.v global.t
    push.e 2
    conv.i.v
    push.v global.t
    call.i part_type_shape, 2
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.d 0.5
    conv.d.v
    push.d 0.5
    conv.d.v
    push.v global.t
    call.i part_type_size, 5
    popz.v
    push.e 255
    conv.i.v
    push.v global.t
    call.i part_type_colour1, 2
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.v global.t
    call.i part_type_life, 3
    popz.v
    push.e 5
    conv.i.v
    push.v global.t
    push.e 24
    conv.i.v
    push.e 32
    conv.i.v
    push.v global.sys
    call.i part_particles_create, 5
    popz.v
    push.v global.sys
    call.i part_particles_count, 1
    call.i show_debug_message, 1
    popz.v
    push.e 7
    conv.i.v
    call.i part_emitter_create, 1
    call.i show_debug_message, 1
    popz.v
    push.d 2.5
    conv.d.v
    call.i part_type_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.d 0.5
    conv.d.v
    call.i part_type_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.e 48
    conv.i.v
    push.e 64
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.s
    push.v global.s
    call.i surface_set_target, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_clear_alpha, 2
    popz.v
    push.v global.sys
    call.i part_system_drawit, 1
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 24
    conv.i.v
    push.e 32
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 5
    conv.i.v
    push.e 5
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 12
    conv.i.v
    call.i effect_create_above, 5
    popz.v
    push.e 35
    conv.i.v
    call.i part_type_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.e 36
    conv.i.v
    call.i part_type_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_get_kind, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i sound_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    call.i sound_delete, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v global.n
    exit.i

.code counter_step
    push.v global.n
    push.e 1
    add.i.v
    pop.v.v global.n
    push.v global.sys
    call.i part_particles_count, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.n
    push.e 2
    set.i.v eq
    bf done
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 10
    conv.i.v
    push.e 10
    conv.i.v
    push.e 0
    conv.i.v
    call.i effect_create_below, 5
    popz.v
    push.e 1
    conv.i.v
    call.i part_particles_count, 1
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    call.i part_particles_count, 1
    call.i show_debug_message, 1
    popz.v
    call.i room_goto_next, 0
    popz.v
done:
    exit.i

.code rm_second_code
    push.e 1
    conv.i.v
    call.i part_particles_count, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i part_system_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.sys
    call.i part_particles_count, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
