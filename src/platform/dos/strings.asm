; The C library's memory and string routines as the 386's string
; instructions: one instruction for a whole run of bytes, where the
; compiled loops cost an emulator dearly per byte. Arguments come in EAX,
; EDX and ECX (-mregparm=3); DS = ES; the direction flag is clear.
bits 16
cpu 386

section .text

; void* memcpy(void* dest, const void* src, size_t n)
global memcpy
memcpy:
    push edi
    push esi
    mov edi, eax
    mov esi, edx
    a32 rep movsb
    pop esi
    pop edi
    o32 ret

; void* memmove(void* dest, const void* src, size_t n)
global memmove
memmove:
    push edi
    push esi
    mov edi, eax
    mov esi, edx
    cmp edi, esi
    jbe .forward
    lea esi, [esi + ecx - 1]
    lea edi, [edi + ecx - 1]
    std
    a32 rep movsb
    cld
    jmp .done
.forward:
    a32 rep movsb
.done:
    pop esi
    pop edi
    o32 ret

; void* memset(void* dest, int c, size_t n)
global memset
memset:
    push edi
    push eax
    mov edi, eax
    mov eax, edx
    a32 rep stosb
    pop eax
    pop edi
    o32 ret

; size_t strlen(const char* s)
global strlen
strlen:
    push edi
    mov edi, eax
    xor eax, eax
    mov ecx, -1
    a32 repne scasb
    mov eax, ecx
    not eax
    dec eax
    pop edi
    o32 ret

; void* memchr(const void* s, int c, size_t n)
global memchr
memchr:
    push edi
    mov edi, eax
    mov eax, edx
    jecxz .none
    a32 repne scasb
    jne .none
    lea eax, [edi - 1]
    pop edi
    o32 ret
.none:
    xor eax, eax
    pop edi
    o32 ret
