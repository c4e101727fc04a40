; Builtin calls, script calls and returns, script_execute, nested frames.

.code inner
    push.v self.argument0
    push.e 1
    add.i.v
    ret.v

;! builtin => real 6
.code builtin
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    call.i sum, 3
    ret.v

;! record log => 1,two|
.code record
    push.s "two"
    conv.s.v
    push.e 1
    conv.i.v
    call.i record, 2
    popz.v
    call.i record, 0
    popz.v

;! script => real 12
.code script
    push.e 4
    conv.i.v
    push.e 3
    conv.i.v
    call.i multiply, 2
    ret.v

;! stackafter => real 100
.code stackafter
    push.i 100
    push.e 4
    conv.i.v
    push.e 3
    conv.i.v
    call.i multiply, 2
    popz.v
    call.i nothing, 0
    popz.v
    conv.i.v
    ret.v

;! scriptexecute => real 20
.code scriptexecute
    push.e 5
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    call.i script_execute, 3
    ret.v

;! argumentcount => real 3
.code argumentcount
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    call.i count, 3
    ret.v

;! exitvalue => real 0
.code exitvalue
    call.i leave, 0
    ret.v

;! typedreturn => real 2.5
.code typedreturn
    call.i half, 0
    ret.v

;! nested => real 41
.code nested
    push.e 40
    conv.i.v
    push.e 0
    conv.i.v
    call.i run_code, 2
    ret.v

;! aligned => real 0
.code aligned
    push.e 1
    push.d 1
    conv.d.v
    call.i alignment, 1
    ret.v

;! alignedscript => real 7
.code alignedscript
    push.e 1
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    call.i add, 2
    ret.v

;! argumentwrite => real 9
.code argumentwrite
    push.e 1
    conv.i.v
    call.i overwrite, 1
    ret.v

;! noscript => error call to non-existent script\n
.code noscript
    call.i #100050, 0

;! notype => error DoCall :: Execution Engine type error
.code notype
    call.d 0

.script multiply
    push.v self.argument0
    push.v self.argument1
    mul.v.v
    ret.v

.script nothing
    exit.i

.script count
    push.v self.argument_count
    ret.v

.script leave
    push.d 5
    exit.i

.script half
    push.d 2.5
    ret.d

.script add
    push.v self.argument0
    push.v self.argument1
    add.v.v
    ret.v

.script overwrite
    push.e 9
    conv.i.v
    pop.v.v self.argument0
    push.v self.argument0
    ret.v

;! builtinbyindex => real 3
.code builtinbyindex
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    call.i #4, 3
    ret.v

;! immediate => real -1
.code immediate
    push.i.e 65535
    conv.i.v
    ret.v

; Every call level has locals of its own, also when the objects are reused
; from calls that returned: each level's k survives the deeper calls.
;! localsperlevel => real 55
.code localsperlevel
    push.e 10
    conv.i.v
    call.i levels, 1
    ret.v

.script levels
.local k s
    push.v self.argument0
    pop.v.v local.k
    push.s "level"
    conv.s.v
    pop.v.v local.s
    push.v local.k
    push.e 0
    set.i.v le
    bf deeper
    push.v local.k
    ret.v
deeper:
    push.v local.k
    push.e 1
    sub.i.v
    call.i levels, 1
    push.v local.k
    add.v.v
    ret.v

; A string read from a local outlives the call's locals.
;! localstring => string "levels"
.code localstring
    call.i keepstring, 0
    popz.v
    call.i keepstring, 0
    ret.v

.script keepstring
.local k s
    push.s "levels"
    conv.s.v
    pop.v.v local.s
    push.v local.s
    ret.v

; A call's locals start unset, whatever an earlier call with as many locals
; left in its own.
;! freshlocals => error Variable <unknown_object>.k(100000, -2147483648) not set before reading it.
.code freshlocals
    call.i setlocal, 0
    popz.v
    call.i readlocal, 0
    ret.v

.script setlocal
.local k s
    push.e 5
    conv.i.v
    pop.v.v local.k
    push.v local.k
    ret.v

.script readlocal
.local k s
    push.v local.k
    ret.v

; A sum returned directly joins strings as add.v.v does.
;! joinreturned => string "leftright"
.code joinreturned
    push.s "right"
    conv.s.v
    push.s "left"
    conv.s.v
    call.i join2, 2
    ret.v

.script join2
    push.v self.argument0
    push.v self.argument1
    add.v.v
    ret.v

; An array returned straight from a local keeps its elements.
;! arrayreturned => real 7
.code arrayreturned
.local a
    call.i makearray, 0
    pop.v.v local.a
    push.e 2
    conv.i.v
    conv.v.i
    push.v local.a[]
    ret.v

.script makearray
.local b
    push.e 7
    conv.i.v
    push.e 2
    conv.i.v
    conv.v.i
    pop.v.v local.b[]
    push.v local.b
    ret.v
