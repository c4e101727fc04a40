; Fonts from the FONT chunk and from a TrueType file: names, measures with
; '#' breaks, the escaped '#', wrapping, and deleting an added font.
.code rm_first_code
    ; font_get_name(0)
    push.e 0
    conv.i.v
    call.i font_get_name, 1
    call.i show_debug_message, 1
    popz.v
    ; font_get_fontname(0)
    push.e 0
    conv.i.v
    call.i font_get_fontname, 1
    call.i show_debug_message, 1
    popz.v
    ; font_get_size(0)
    push.e 0
    conv.i.v
    call.i font_get_size, 1
    call.i show_debug_message, 1
    popz.v
    ; font_get_first(0)
    push.e 0
    conv.i.v
    call.i font_get_first, 1
    call.i show_debug_message, 1
    popz.v
    ; font_exists(1)
    push.e 1
    conv.i.v
    call.i font_exists, 1
    call.i show_debug_message, 1
    popz.v
    ; draw_set_font(0)
    push.e 0
    conv.i.v
    call.i draw_set_font, 1
    popz.v
    ; string_width('abc#abcdef')
    push.s "abc#abcdef"
    conv.s.v
    call.i string_width, 1
    call.i show_debug_message, 1
    popz.v
    ; string_height('ab#cd')
    push.s "ab#cd"
    conv.s.v
    call.i string_height, 1
    call.i show_debug_message, 1
    popz.v
    ; string_width('a\\\\#b')
    push.s "a\\#b"
    conv.s.v
    call.i string_width, 1
    call.i show_debug_message, 1
    popz.v
    ; string_height_ext('abc def', 10, 21)
    push.e 21
    conv.i.v
    push.e 10
    conv.i.v
    push.s "abc def"
    conv.s.v
    call.i string_height_ext, 3
    call.i show_debug_message, 1
    popz.v
    ; string_width_ext('abcdefgh', -1, 20)
    push.e 20
    conv.i.v
    push.e -1
    conv.i.v
    push.s "abcdefgh"
    conv.s.v
    call.i string_width_ext, 3
    call.i show_debug_message, 1
    popz.v
    ; font_add('DejaVuSans.ttf', 12, 0, 0, 32, 127)
    push.e 127
    conv.i.v
    push.e 32
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 12
    conv.i.v
    push.s "DejaVuSans.ttf"
    conv.s.v
    call.i font_add, 6
    call.i show_debug_message, 1
    popz.v
    ; font_get_fontname(1)
    push.e 1
    conv.i.v
    call.i font_get_fontname, 1
    call.i show_debug_message, 1
    popz.v
    ; font_get_last(1)
    push.e 1
    conv.i.v
    call.i font_get_last, 1
    call.i show_debug_message, 1
    popz.v
    ; draw_set_font(1)
    push.e 1
    conv.i.v
    call.i draw_set_font, 1
    popz.v
    ; string_width('Hello')
    push.s "Hello"
    conv.s.v
    call.i string_width, 1
    call.i show_debug_message, 1
    popz.v
    ; string_height('Hello')
    push.s "Hello"
    conv.s.v
    call.i string_height, 1
    call.i show_debug_message, 1
    popz.v
    ; font_delete(1)
    push.e 1
    conv.i.v
    call.i font_delete, 1
    call.i show_debug_message, 1
    popz.v
    ; font_get_name(1)
    push.e 1
    conv.i.v
    call.i font_get_name, 1
    call.i show_debug_message, 1
    popz.v
    ; string_width('abc')
    push.s "abc"
    conv.s.v
    call.i string_width, 1
    call.i show_debug_message, 1
    popz.v
    ; font_delete(1)
    push.e 1
    conv.i.v
    call.i font_delete, 1
    call.i show_debug_message, 1
    popz.v
    ; Text drawn into a surface: the grid font's 'a' cell covers (3, 3)
    ; but not (12, 12).
    push.e 16
    conv.i.v
    push.e 16
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.fs
    push.v global.fs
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
    call.i draw_set_font, 1
    popz.v
    push.s "a"
    conv.s.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_text, 3
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.v global.fs
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 12
    conv.i.v
    push.e 12
    conv.i.v
    push.v global.fs
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
