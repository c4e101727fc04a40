; Drag-and-drop actions through the interpreter: the parent's create event
; through action_inherited, motion with and without the relative flag, the
; score and lives with their event, and the timeline settings; one step of
; motion, then the game ends itself.
.code base_create
    push.s "base create"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_create
    call.i action_inherited, 0
    popz.v
    push.d 0
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d 50
    conv.d.v
    push.d 100
    conv.d.v
    call.i action_move_to, 2
    popz.v
    push.v self.x
    call.i show_debug_message, 1
    popz.v
    push.v self.y
    call.i show_debug_message, 1
    popz.v
    push.d 1
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d -5
    conv.d.v
    push.d 5
    conv.d.v
    call.i action_move_to, 2
    popz.v
    push.v self.x
    call.i show_debug_message, 1
    popz.v
    push.v self.y
    call.i show_debug_message, 1
    popz.v
    push.d 4
    conv.d.v
    push.s "000010000"
    conv.s.v
    call.i action_move, 2
    popz.v
    push.v self.speed
    call.i show_debug_message, 1
    popz.v
    push.d 2
    conv.d.v
    call.i action_set_hspeed, 1
    popz.v
    push.d 1
    conv.d.v
    call.i action_set_hspeed, 1
    popz.v
    push.d -1
    conv.d.v
    call.i action_set_vspeed, 1
    popz.v
    push.v self.hspeed
    call.i show_debug_message, 1
    popz.v
    push.v self.vspeed
    call.i show_debug_message, 1
    popz.v
    push.d 0
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d 10
    conv.d.v
    call.i action_set_score, 1
    popz.v
    push.d 1
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d 5
    conv.d.v
    call.i action_set_score, 1
    popz.v
    push.v self.score
    call.i show_debug_message, 1
    popz.v
    push.d 0
    conv.d.v
    push.d 15
    conv.d.v
    call.i action_if_score, 2
    call.i show_debug_message, 1
    popz.v
    push.d 1
    conv.d.v
    push.d 20
    conv.d.v
    call.i action_if_score, 2
    call.i show_debug_message, 1
    popz.v
    push.d 2
    conv.d.v
    push.d 20
    conv.d.v
    call.i action_if_score, 2
    call.i show_debug_message, 1
    popz.v
    push.d 0
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d 2
    conv.d.v
    call.i action_set_life, 1
    popz.v
    push.d 1
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d -1
    conv.d.v
    call.i action_set_life, 1
    popz.v
    push.v self.lives
    call.i show_debug_message, 1
    popz.v
    push.d -1
    conv.d.v
    call.i action_set_life, 1
    popz.v
    push.v self.lives
    call.i show_debug_message, 1
    popz.v
    push.d -1
    conv.d.v
    call.i action_set_life, 1
    popz.v
    push.v self.lives
    call.i show_debug_message, 1
    popz.v
    push.d 0
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d 0
    conv.d.v
    push.d 1
    conv.d.v
    push.d 3
    conv.d.v
    push.d -1
    conv.d.v
    call.i action_timeline_set, 4
    popz.v
    push.v self.timeline_position
    call.i show_debug_message, 1
    popz.v
    push.v self.timeline_running
    call.i show_debug_message, 1
    popz.v
    push.d 1
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d 2
    conv.d.v
    call.i action_set_timeline_position, 1
    popz.v
    push.v self.timeline_position
    call.i show_debug_message, 1
    popz.v
    call.i action_timeline_start, 0
    popz.v
    push.v self.timeline_running
    call.i show_debug_message, 1
    popz.v
    call.i action_timeline_stop, 0
    popz.v
    push.v self.timeline_position
    call.i show_debug_message, 1
    popz.v
    push.v self.timeline_running
    call.i show_debug_message, 1
    popz.v
    push.d 4
    conv.d.v
    push.s "00001000"
    conv.s.v
    call.i action_move, 2
    popz.v
    push.d 0
    conv.d.v
    call.i action_set_relative, 1
    popz.v
    push.d 0
    conv.d.v
    push.d 1
    conv.d.v
    call.i action_set_alarm, 2
    popz.v
    push.d 1
    conv.d.v
    push.d 1
    conv.d.v
    call.i action_sleep, 2
    popz.v
    push.s "created"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_end_step
    push.v self.x
    call.i show_debug_message, 1
    popz.v
    push.v self.y
    call.i show_debug_message, 1
    popz.v
    call.i action_end_game, 0
    popz.v
.code mover_no_lives
    push.s "no more lives"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_game_end
    push.s "game end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
