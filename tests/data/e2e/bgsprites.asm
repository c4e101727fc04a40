; Backgrounds and sprites made at run time, through the runner: BGND
; records, background_add, duplicates saved as PNG, sprite_add of a strip,
; sprite_save, asset lookups and a background drawn into a surface.
.code rm_first_code
    ; background_get_name(0)
    push.e 0
    conv.i.v
    call.i background_get_name, 1
    call.i show_debug_message, 1
    popz.v
    ; background_get_width(0)
    push.e 0
    conv.i.v
    call.i background_get_width, 1
    call.i show_debug_message, 1
    popz.v
    ; background_get_width(1): a record without an entry
    push.e 1
    conv.i.v
    call.i background_get_width, 1
    call.i show_debug_message, 1
    popz.v
    ; b = background_add('strip.png', 0, 0)
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.s "strip.png"
    conv.s.v
    call.i background_add, 3
    pop.v.v global.b
    ; background_get_width(b)
    push.v global.b
    call.i background_get_width, 1
    call.i show_debug_message, 1
    popz.v
    ; d = background_duplicate(0)
    push.e 0
    conv.i.v
    call.i background_duplicate, 1
    pop.v.v global.d
    ; background_save(d, 'dup.png')
    push.s "dup.png"
    conv.s.v
    push.v global.d
    call.i background_save, 2
    popz.v
    ; background_save(0, 'page.png'): no bitmap of its own
    push.s "page.png"
    conv.s.v
    push.e 0
    conv.i.v
    call.i background_save, 2
    popz.v
    ; s = sprite_add('strip.png', 3, 0, 0, 0, 0)
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.s "strip.png"
    conv.s.v
    call.i sprite_add, 6
    pop.v.v global.s
    ; sprite_get_number(s)
    push.v global.s
    call.i sprite_get_number, 1
    call.i show_debug_message, 1
    popz.v
    ; sprite_get_width(s)
    push.v global.s
    call.i sprite_get_width, 1
    call.i show_debug_message, 1
    popz.v
    ; sprite_save(s, 1, 'frame1.png')
    push.s "frame1.png"
    conv.s.v
    push.e 1
    conv.i.v
    push.v global.s
    call.i sprite_save, 3
    popz.v
    ; sprite_add('absent.png', ...)
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.s "absent.png"
    conv.s.v
    call.i sprite_add, 6
    call.i show_debug_message, 1
    popz.v
    ; sprite_get_name(-5)
    push.e -5
    conv.i.v
    call.i sprite_get_name, 1
    call.i show_debug_message, 1
    popz.v
    ; asset_get_type('bg_grid')
    push.s "bg_grid"
    conv.s.v
    call.i asset_get_type, 1
    call.i show_debug_message, 1
    popz.v
    ; asset_get_index('bg_grid')
    push.s "bg_grid"
    conv.s.v
    call.i asset_get_index, 1
    call.i show_debug_message, 1
    popz.v
    ; fs = surface_create(16, 16)
    push.e 16
    conv.i.v
    push.e 16
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.fs
    ; surface_set_target(fs)
    push.v global.fs
    call.i surface_set_target, 1
    popz.v
    ; draw_clear(0)
    push.e 0
    conv.i.v
    call.i draw_clear, 1
    popz.v
    ; draw_background(0, 2, 3)
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_background, 3
    popz.v
    ; draw_background_stretched(0, 8, 8, 0, 4): no width
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 8
    conv.i.v
    push.e 8
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_background_stretched, 5
    popz.v
    ; surface_reset_target()
    call.i surface_reset_target, 0
    popz.v
    ; surface_getpixel(fs, 3, 4): picture pixel (1, 1)
    push.e 4
    conv.i.v
    push.e 3
    conv.i.v
    push.v global.fs
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    ; surface_getpixel(fs, 9, 9): nothing drawn
    push.e 9
    conv.i.v
    push.e 9
    conv.i.v
    push.v global.fs
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    ; draw_background(7, 0, 0): no such background
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 7
    conv.i.v
    call.i draw_background, 3
    popz.v
