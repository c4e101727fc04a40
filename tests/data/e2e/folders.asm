; The game's folders as its code sees them: the folder of the game file and
; the save area under the data folder, named after the game.
.code rm_folders_code
    push.v self.working_directory
    call.i show_debug_message, 1
    popz.v
    push.v self.game_save_id
    call.i show_debug_message, 1
    popz.v
