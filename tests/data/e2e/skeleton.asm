; A skeleton sprite read from the image: its lists, animations, bones,
; attachments and skins through the instance, its bounding box in
; collisions, and its red region drawn into a surface.
.code o_hero_create
    call.i ds_list_create, 0
    pop.v.v global.l
    push.v global.l
    push.e 0
    conv.i.v
    call.i skeleton_animation_list, 2
    popz.v
    push.v global.l
    call.i ds_list_size, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.v global.l
    call.i ds_list_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.v global.l
    call.i ds_list_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.v global.l
    call.i ds_list_clear, 1
    popz.v
    push.v global.l
    push.e 0
    conv.i.v
    call.i skeleton_skin_list, 2
    popz.v
    push.e 0
    conv.i.v
    push.v global.l
    call.i ds_list_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.v global.l
    call.i ds_list_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.v global.l
    call.i ds_list_clear, 1
    popz.v
    push.v global.l
    push.e 0
    conv.i.v
    call.i skeleton_slot_data, 2
    popz.v
    push.v global.l
    call.i ds_list_size, 1
    call.i show_debug_message, 1
    popz.v
    push.s "attachment"
    conv.s.v
    push.e 0
    conv.i.v
    push.v global.l
    call.i ds_list_find_value, 2
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.s "bone"
    conv.s.v
    push.e 2
    conv.i.v
    push.v global.l
    call.i ds_list_find_value, 2
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.s "attachment"
    conv.s.v
    push.e 2
    conv.i.v
    push.v global.l
    call.i ds_list_find_value, 2
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.v global.l
    push.e 1
    conv.i.v
    call.i skeleton_animation_list, 2
    popz.v
    push.v global.l
    push.e 1
    conv.i.v
    call.i skeleton_skin_list, 2
    popz.v
    push.v global.l
    push.e 1
    conv.i.v
    call.i skeleton_slot_data, 2
    popz.v
    push.e 999
    conv.i.v
    push.e 0
    conv.i.v
    call.i skeleton_animation_list, 2
    popz.v
    push.e 5
    conv.i.v
    pop.v.v self.image_index
    push.s "idle"
    conv.s.v
    call.i skeleton_animation_set, 1
    call.i show_debug_message, 1
    popz.v
    push.v self.image_index
    call.i show_debug_message, 1
    popz.v
    call.i skeleton_animation_get, 0
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    pop.v.v self.image_index
    push.e 1
    conv.i.v
    push.s "walk"
    conv.s.v
    call.i skeleton_animation_set_ext, 2
    call.i show_debug_message, 1
    popz.v
    push.v self.image_index
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i skeleton_animation_get_ext, 1
    call.i show_debug_message, 1
    popz.v
    push.s "walk"
    conv.s.v
    call.i skeleton_animation_get_duration, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 100
    conv.i.v
    push.e 100
    conv.i.v
    call.i position_meeting, 3
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 95
    conv.i.v
    push.e 105
    conv.i.v
    call.i position_meeting, 3
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 100
    conv.i.v
    push.e 130
    conv.i.v
    call.i position_meeting, 3
    call.i show_debug_message, 1
    popz.v
    call.i ds_map_create, 0
    pop.v.v global.m
    push.v global.m
    push.s "arm"
    conv.s.v
    call.i skeleton_bone_data_get, 2
    call.i show_debug_message, 1
    popz.v
    push.s "x"
    conv.s.v
    push.v global.m
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.s "parent"
    conv.s.v
    push.v global.m
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.v global.m
    push.s "nobody"
    conv.s.v
    call.i skeleton_bone_data_get, 2
    call.i show_debug_message, 1
    popz.v
    push.e 12345
    conv.i.v
    push.s "arm"
    conv.s.v
    call.i skeleton_bone_state_get, 2
    call.i show_debug_message, 1
    popz.v
    push.s "body"
    conv.s.v
    call.i skeleton_attachment_get, 1
    call.i show_debug_message, 1
    popz.v
    push.e 99
    conv.i.v
    push.s "body"
    conv.s.v
    call.i skeleton_attachment_set, 2
    call.i show_debug_message, 1
    popz.v
    push.s "body"
    conv.s.v
    call.i skeleton_attachment_get, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.s "alt"
    conv.s.v
    call.i skeleton_skin_set, 2
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i skeleton_skin_get, 2
    call.i show_debug_message, 1
    popz.v
    push.s "body"
    conv.s.v
    call.i skeleton_attachment_get, 1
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
    push.e 0
    conv.i.v
    call.i draw_clear, 1
    popz.v
    push.e 24
    conv.i.v
    push.e 32
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_sprite, 4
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
    push.e 20
    conv.i.v
    push.e 23
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 24
    conv.i.v
    push.e 45
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 31
    conv.i.v
    push.e 32
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    ; a skeleton file pair from the save area, then a name without its atlas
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
    push.s "hero.json"
    conv.s.v
    call.i sprite_add, 6
    pop.v.v global.added
    push.v global.added
    call.i show_debug_message, 1
    popz.v
    push.v global.l
    call.i ds_list_clear, 1
    popz.v
    push.v global.l
    push.v global.added
    call.i skeleton_animation_list, 2
    popz.v
    push.v global.l
    call.i ds_list_size, 1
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
    push.e 0
    conv.i.v
    push.s "lonely.json"
    conv.s.v
    call.i sprite_add, 6
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
