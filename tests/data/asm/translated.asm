; The idioms that run as one translated step, with values of the plain kinds
; they handle and with the other kinds, for which each instruction runs as
; its own handler would.
.instance x y

; A counting loop over a real: the compare-and-branch and the
; add-and-store idioms.
;! count => real 100
.code count
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 100
    set.i.v lt
    bf done
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v

; The same loop over a bool value: the idioms leave it to the instructions,
; whose results keep the left operand's kind.
;! countbool => real 5
.code countbool
.local i
    push.b false
    conv.b.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 5
    set.i.v lt
    bf done
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    conv.v.d
    conv.d.v
    ret.v

; Every comparison kind, and bt as well as bf: i counts the tests that hold.
;! kinds => real 4
.code kinds
.local i r
    push.e 0
    conv.i.v
    pop.v.v local.r
    push.d 2.5
    conv.d.v
    pop.v.v local.i
    push.v local.i
    push.e 3
    set.i.v le
    bf a
    push.v local.r
    push.e 1
    add.i.v
    pop.v.v local.r
a:
    push.v local.i
    push.e 2
    set.i.v gt
    bt b
    b c
b:
    push.v local.r
    push.e 1
    add.i.v
    pop.v.v local.r
c:
    push.v local.i
    push.e 2
    set.i.v eq
    bt d
    push.v local.r
    push.e 1
    add.i.v
    pop.v.v local.r
d:
    push.v local.i
    push.e 2
    set.i.v ne
    bf e
    push.v local.r
    push.e 1
    add.i.v
    pop.v.v local.r
e:
    push.v local.i
    push.e 3
    set.i.v ge
    bt f
    push.v local.r
    push.e 0
    sub.i.v
    pop.v.v local.r
f:
    push.v local.r
    ret.v

; A constant added to a real without a store after it.
;! addk => real 3.5
.code addk
.local x
    push.d 1.5
    conv.d.v
    pop.v.v local.x
    push.v local.x
    push.e 2
    add.i.v
    ret.v

; Strings joined in a loop: constant string values and string stores.
;! join => string "ababab"
.code join
.local s j
    push.s ""
    conv.s.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.j
loop:
    push.v local.j
    push.e 3
    set.i.v lt
    bf done
    push.v local.s
    push.s "ab"
    conv.s.v
    add.v.v
    pop.v.v local.s
    push.v local.j
    push.e 1
    add.i.v
    pop.v.v local.j
    b loop
done:
    push.v local.s
    ret.v

; Self's and other's variables read and written: 11 * 100 + 7.
;! selfother => real 1107
.code selfother
    push.e 1
    conv.i.v
    pop.v.v self.x
    push.e 10
    conv.i.v
    pop.v.v other.x
    push.v self.x
    push.v other.x
    add.v.v
    pop.v.v self.x
    push.v other.x
    push.e 3
    sub.i.v
    pop.v.v other.x
    push.v self.x
    push.e 100
    conv.i.v
    mul.v.v
    push.v other.x
    add.v.v
    ret.v

; Loops whose step jumps back onto their test of the variable it stored,
; which then runs in the step: up to le (i ends at 6), down by 2 while gt 3
; (j ends at 2) and a bt leaving at eq 7 (self's x ends at 7): 627.
;! looptests => real 627
.code looptests
.local i j
    push.e 0
    conv.i.v
    pop.v.v local.i
up:
    push.v local.i
    push.e 5
    set.i.v le
    bf upped
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b up
upped:
    push.e 10
    conv.i.v
    pop.v.v local.j
down:
    push.v local.j
    push.e 3
    set.i.v gt
    bf downed
    push.v local.j
    push.e 2
    sub.i.v
    pop.v.v local.j
    b down
downed:
    push.e 0
    conv.i.v
    pop.v.v self.x
seven:
    push.v self.x
    push.e 7
    set.i.v eq
    bt sevened
    push.v self.x
    push.e 1
    add.i.v
    pop.v.v self.x
    b seven
sevened:
    push.v local.i
    push.e 100
    conv.i.v
    mul.v.v
    push.v local.j
    push.e 10
    conv.i.v
    mul.v.v
    add.v.v
    push.v self.x
    add.v.v
    ret.v

; A step that jumps back onto a test of another variable: the test runs on
; its own. Five passes over j, i stepped by 2 each: 10.
;! othertest => real 10
.code othertest
.local i j
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.j
loop:
    push.v local.j
    push.e 5
    set.i.v lt
    bf done
    push.v local.j
    push.e 1
    add.i.v
    pop.v.v local.j
    push.v local.i
    push.e 2
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v

; Two variables combined into a third in one step: c = a - b, c = c * a,
; and s = a + b stored over a string (which the instructions release):
; 28 * 100 + 10.
;! arith => real 2810
.code arith
.local a b c s
    push.e 7
    conv.i.v
    pop.v.v local.a
    push.e 3
    conv.i.v
    pop.v.v local.b
    push.v local.a
    push.v local.b
    sub.v.v
    pop.v.v local.c
    push.v local.c
    push.v local.a
    mul.v.v
    pop.v.v local.c
    push.s "p"
    conv.s.v
    pop.v.v local.s
    push.v local.a
    push.v local.b
    add.v.v
    pop.v.v local.s
    push.v local.c
    push.e 100
    conv.i.v
    mul.v.v
    push.v local.s
    add.v.v
    ret.v

; The same step over strings joins them; over an unset variable it reports
; the read.
;! arithstrings => string "pq"
.code arithstrings
.local s t
    push.s "p"
    conv.s.v
    pop.v.v local.s
    push.s "q"
    conv.s.v
    pop.v.v local.t
    push.v local.s
    push.v local.t
    add.v.v
    pop.v.v local.s
    push.v local.s
    ret.v

;! arithunset => error Variable <unknown_object>.u(100001, -2147483648) not set before reading it.
.code arithunset
.local s u
    push.e 1
    conv.i.v
    pop.v.v local.s
    push.v local.s
    push.v local.u
    add.v.v
    pop.v.v local.s

; A constant text appended to a variable and stored in another, over a
; real and over a string (which the instructions release), and into self's
; variable; the text kept in s is not changed by the appends.
;! joinother => string "ab|ababc|ab!"
.code joinother
.local s t u
    push.s "ab"
    conv.s.v
    pop.v.v local.s
    push.e 5
    conv.i.v
    pop.v.v local.t
    push.v local.s
    push.s "|"
    conv.s.v
    add.v.v
    pop.v.v local.t
    push.s "old"
    conv.s.v
    pop.v.v local.u
    push.v local.s
    push.s "c"
    conv.s.v
    add.v.v
    pop.v.v local.u
    push.v local.s
    push.s "!"
    conv.s.v
    add.v.v
    pop.v.v self.y
    push.v local.t
    push.v local.s
    add.v.v
    push.v local.u
    add.v.v
    push.s "|"
    conv.s.v
    add.v.v
    push.v self.y
    add.v.v
    ret.v

; A number with a text appended: the step leaves it to the instructions.
;! joinnumber => error DoAdd :: Execution Error
.code joinnumber
.local s
    push.e 5
    conv.i.v
    pop.v.v local.s
    push.v local.s
    push.s "x"
    conv.s.v
    add.v.v
    pop.v.v local.s
    push.v local.s
    ret.v

; An array filled from its last element down, read back: 2 * 10 + 4.
;! fill => real 24
.code fill
.local i a
    push.e 4
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 0
    set.i.v ge
    bf done
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.v local.i
    push.e 1
    sub.i.v
    pop.v.v local.i
    b loop
done:
    push.i 2
    push.v local.a[]
    push.e 10
    conv.i.v
    mul.v.v
    push.i 4
    push.v local.a[]
    add.v.v
    ret.v

; A store over an array, and a string stored over a string.
;! overwrite => string "b"
.code overwrite
.local a s
    push.e 1
    conv.i.v
    push.i 0
    pop.v.v local.a[]
    push.s "a"
    conv.s.v
    pop.v.v local.a
    push.s "b"
    conv.s.v
    pop.v.v local.a
    push.v local.a
    popz.v
    push.v local.a
    ret.v

; A compare on a variable never set reports the read.
;! unsetcompare => error Variable <unknown_object>.j(100000, -2147483648) not set before reading it.
.code unsetcompare
.local j
    push.v local.j
    push.e 1
    set.i.v lt
    bf done
done:

; Arguments read directly, and an argument beyond those passed read through
; its variable.
;! arguments => real 12
.code arguments
    push.e 5
    conv.i.v
    push.e 7
    conv.i.v
    call.i pair, 2
    ret.v

;! missing => undefined
.code missing
    push.e 5
    conv.i.v
    call.i second, 1
    ret.v

.script pair
    push.v self.argument0
    push.e 7
    set.i.v eq
    bf no
    push.v self.argument0
    push.v self.argument1
    add.v.v
    ret.v
no:
    push.e 0
    conv.i.v
    ret.v

.script second
    push.v self.argument1
    ret.v

; Strings stored into elements, one over another: a[0] + a[1].
;! stringelements => string "yx"
.code stringelements
.local a s i
    push.s "x"
    conv.s.v
    pop.v.v local.s
    push.e 1
    conv.i.v
    pop.v.v local.i
    push.v local.s
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.v local.s
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.s "y"
    conv.s.v
    pop.v.v local.s
    push.v local.s
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.i 0
    push.v local.a[]
    push.i 1
    push.v local.a[]
    add.v.v
    ret.v

; Unchecked code whose word lacks the operand its handler reads: push.d
; without the operand bit is an error, never a read of the words after it.
;! nooperand => error Bytecode of nooperand refused: instruction at 0x00000000 lacks its operand
.code nooperand
    .word 0x80000000

; A constant subtracted as a call's argument: -0 - 0 keeps the sign of
; zero (1 / (-0 - 0) is below 0), and the most negative constant has no
; negation to add.
;! minuszero => real 1
.code minuszero
.local z
    push.d 0
    neg.d.d
    conv.d.v
    pop.v.v local.z
    push.v local.z
    push.e 0
    sub.i.v
    call.i inverse, 1
    ret.v
;! minusmost => real 2147483649
.code minusmost
.local z
    push.d 1
    conv.d.v
    pop.v.v local.z
    push.v local.z
    push.i -2147483648
    sub.i.v
    call.i same, 1
    ret.v
; Steps in place whose tests are ne (i from 0 up by 3 while i != 9: ends at
; 9), ge (j from 10 down by 4 while j >= 0: ends at -2) and lt over a real
; with a fraction (k from 0.5 up by 1 while k < 3: ends at 3.5):
; 900 - 20 + 3.5.
;! stepkinds => real 883.5
.code stepkinds
.local i j k
    push.e 0
    conv.i.v
    pop.v.v local.i
up:
    push.v local.i
    push.e 9
    set.i.v ne
    bf upped
    push.v local.i
    push.e 3
    add.i.v
    pop.v.v local.i
    b up
upped:
    push.e 10
    conv.i.v
    pop.v.v local.j
down:
    push.v local.j
    push.e 0
    set.i.v ge
    bf downed
    push.v local.j
    push.e 4
    sub.i.v
    pop.v.v local.j
    b down
downed:
    push.d 0.5
    conv.d.v
    pop.v.v local.k
frac:
    push.v local.k
    push.e 3
    set.i.v lt
    bf fracked
    push.v local.k
    push.e 1
    add.i.v
    pop.v.v local.k
    b frac
fracked:
    push.v local.i
    push.e 100
    conv.i.v
    mul.v.v
    push.v local.j
    push.e 10
    conv.i.v
    mul.v.v
    add.v.v
    push.v local.k
    add.v.v
    ret.v

; A counted loop of 10000 passes, past two message pumps (every 4096
; branches): s = 0 + 1 + ... + 9999 = 49995000.
;! steplong => real 49995000
.code steplong
.local s i
    push.e 0
    conv.i.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 10000
    set.i.v lt
    bf done
    push.v local.s
    push.v local.i
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    ret.v

; The stepped variable an int64 at first: the first step is the plain
; add.i.v, whose result of an int64 and an int is a real; 3 at the end.
;! stepint64 => real 3
.code stepint64
.local i
    push.l 0
    conv.l.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 3
    set.i.v lt
    bf done
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v

; The stepped variable made an int64 by the loop's body once it reaches 2:
; the step after it adds to the int64 as add.i.v does (a real), and the
; loop ends at 4.
;! steptoint64 => real 4
.code steptoint64
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 4
    set.i.v lt
    bf done
    push.v local.i
    push.e 2
    set.i.v eq
    bf next
    push.l 2
    conv.l.v
    pop.v.v local.i
next:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v

; The stepped variable made a string by the loop's body: the step's add of
; a string and a number is add.i.v's error.
;! steptostring => error DoAdd :: Execution Error
.code steptostring
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 4
    set.i.v lt
    bf done
    push.v local.i
    push.e 2
    set.i.v eq
    bf next
    push.s "two"
    conv.s.v
    pop.v.v local.i
next:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v
; A loop whose body is one arithmetic store, run with its step pass after
; pass: p = p * i for i from 1 while i <= 5: 120.
;! loopmul => real 120
.code loopmul
.local p i
    push.e 1
    conv.i.v
    pop.v.v local.p
    push.e 1
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 5
    set.i.v le
    bf done
    push.v local.p
    push.v local.i
    mul.v.v
    pop.v.v local.p
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.p
    ret.v

; The body's first value an int64: the first pass is the plain sub.v.v,
; whose result is a real (5 - 0), and the passes after it run with the
; step: 5 - 1 - 2 - 3 = -1.
;! loopint64 => real -1
.code loopint64
.local s i
    push.l 5
    conv.l.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 4
    set.i.v lt
    bf done
    push.v local.s
    push.v local.i
    sub.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    ret.v

; The body's first value a string: add.v.v of a string and a number is
; its error.
;! loopstring => error DoAdd :: Execution Error
.code loopstring
.local s i
    push.s "a"
    conv.s.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 4
    set.i.v lt
    bf done
    push.v local.s
    push.v local.i
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    ret.v

; The body stores into the stepped variable: i = i + j (j is 1), then
; i += 1, while i < 10: 1, 2, 3, ... 10.
;! loopitself => real 10
.code loopitself
.local j i
    push.e 1
    conv.i.v
    pop.v.v local.j
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 10
    set.i.v lt
    bf done
    push.v local.i
    push.v local.j
    add.v.v
    pop.v.v local.i
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.i
    ret.v

; A loop down by 3 while i > 0 whose body sums it into a self variable:
; 10 + 7 + 4 + 1 = 22.
;! loopdown => real 22
.code loopdown
.local i
    push.e 0
    conv.i.v
    pop.v.v self.x
    push.e 10
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 0
    set.i.v gt
    bf done
    push.v self.x
    push.v local.i
    add.v.v
    pop.v.v self.x
    push.v local.i
    push.e 3
    sub.i.v
    pop.v.v local.i
    b loop
done:
    push.v self.x
    ret.v

; The body's second value undefined (an argument not passed): the body runs
; as add.v.v, whose error it is.
;! loopundefined => error DoAdd :1: undefined value
.code loopundefined
    push.e 5
    conv.i.v
    call.i loopwith, 1
    ret.v

.script inverse
    push.d 1
    conv.d.v
    push.v self.argument0
    div.v.v
    push.e 0
    set.i.v lt
    conv.b.v
    conv.v.d
    conv.d.v
    ret.v
.script same
    push.v self.argument0
    ret.v
.script loopwith
.local s i u
    push.v self.argument1
    pop.v.v local.u
    push.e 0
    conv.i.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 3
    set.i.v lt
    bf done
    push.v local.s
    push.v local.u
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    ret.v

; The frame's own code returning: the value read and returned in one step,
; the sum of the two values on top returned in one step (reals, and strings,
; which the add instruction joins), and a return with values still below
; the returned one, which are let go.
;! returnread => string "kept"
.code returnread
.local s
    push.s "kept"
    conv.s.v
    pop.v.v local.s
    push.v local.s
    ret.v

;! returnsum => real 7.5
.code returnsum
    push.d 2.5
    conv.d.v
    push.e 5
    conv.i.v
    add.v.v
    ret.v

;! returnsumstrings => string "abc"
.code returnsumstrings
    push.s "ab"
    conv.s.v
    push.s "c"
    conv.s.v
    add.v.v
    ret.v

;! returnabove => real 3
.code returnabove
    push.s "below"
    conv.s.v
    push.e 4
    conv.i.v
    push.e 3
    conv.i.v
    ret.v

; Code that ends with nothing on its stack leaves the result as it was, at
; its end and at an exit.
;! endsempty => none
.code endsempty
.local a
    push.e 1
    conv.i.v
    pop.v.v local.a

;! exitsempty => none
.code exitsempty
.local a
    push.s "gone"
    conv.s.v
    pop.v.v local.a
    exit.i
    push.e 2
    conv.i.v
    ret.v
