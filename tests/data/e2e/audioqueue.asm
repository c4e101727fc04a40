; A play queue and a recorder through the runner. The game queues two pieces
; of a buffer (800 and 400 bytes of 8-bit mono at 8,000 Hz) and plays the
; queue; each piece comes back as event 74, after which the queue is freed.
; It also records from capture device 0 and prints the first event 73 map.
; Without audio every creation answers 0 and the game ends at once, after
; showing that audio_stop_recording still acts.
.code aq_create
    push.e 0
    conv.i.v
    pop.v.v global.n74
    push.e 0
    conv.i.v
    pop.v.v global.rec
    push.e 0
    conv.i.v
    pop.v.v global.t
    ; b = buffer_create(800, buffer_grow, 1), filled with 128
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 800
    conv.i.v
    call.i buffer_create, 3
    pop.v.v global.b
    push.e 800
    conv.i.v
    push.e 128
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.b
    call.i buffer_fill, 5
    popz.v
    ; q = audio_create_play_queue(buffer_u8, 8000, audio_mono)
    push.e 0
    conv.i.v
    push.e 8000
    conv.i.v
    push.e 1
    conv.i.v
    call.i audio_create_play_queue, 3
    pop.v.v global.q
    push.v global.q
    call.i show_debug_message, 1
    popz.v
    push.v global.q
    push.e 0
    set.i.v eq
    bf audio_on
    push.e 0
    conv.i.v
    call.i audio_stop_recording, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
audio_on:
    ; audio_queue_sound(q, b, 0, 0), then (q, b, 0, 400): the same voice
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.b
    push.v global.q
    call.i audio_queue_sound, 4
    call.i show_debug_message, 1
    popz.v
    push.e 400
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.b
    push.v global.q
    call.i audio_queue_sound, 4
    call.i show_debug_message, 1
    popz.v
    ; the buffer is in use while its pieces are queued
    push.v global.b
    call.i buffer_delete, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.v global.q
    call.i audio_play_sound, 3
    popz.v
    push.v global.q
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    ; recording: the count, device 0's info, a start, and a start at the count
    call.i audio_get_recorder_count, 0
    pop.v.v global.count
    push.v global.count
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i audio_get_recorder_info, 1
    call.i json_encode, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i audio_start_recording, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.count
    call.i audio_start_recording, 1
    call.i show_debug_message, 1
    popz.v
.code aq_step
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
    push.v global.t
    push.e 300
    set.i.v eq
    bf not_late
    push.s "timed out"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
not_late:
    push.v global.n74
    push.e 2
    set.i.v eq
    bf waiting
    push.v global.rec
    push.e 1
    set.i.v eq
    bf waiting
    ; both pieces back and a recording seen: free the queue twice, end
    push.v global.q
    call.i audio_free_play_queue, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.q
    call.i audio_free_play_queue, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    pop.v.v global.n74
    call.i game_end, 0
    popz.v
waiting:
.code aq_queue
    push.s "queue "
    conv.s.v
    push.v self.async_load
    call.i json_encode, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v global.n74
    push.e 1
    add.i.v
    pop.v.v global.n74
.code aq_record
    push.v global.rec
    push.e 0
    set.i.v eq
    bf seen
    push.s "record "
    conv.s.v
    push.v self.async_load
    call.i json_encode, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    ; the event's buffer holds data_len bytes
    push.s "buffer_id"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    call.i buffer_get_size, 1
    call.i show_debug_message, 1
    popz.v
    push.s "channel_index"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    call.i audio_stop_recording, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    pop.v.v global.rec
seen:
