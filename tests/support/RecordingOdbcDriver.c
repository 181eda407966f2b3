/* A tiny ODBC driver for tests: it records the connection string that the driver manager
 * hands it, one line appended to the file that DOVREK_RECORDED_CONNECTIONS names, and then
 * refuses the connection with the message of DOVREK_RECORDING_DRIVER_ERROR (SQLSTATE 08001),
 * or a fixed one. Built plain (a driver the program cannot identify) and with the SONAMEs of
 * Microsoft's libraries, to see what the program gives those drivers without them. */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct handle {
    SQLSMALLINT type;
    int failed; /* the connection was refused: one diagnostic record */
};

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    (void)input;
    struct handle *h = calloc(1, sizeof *h);
    if (!h)
        return SQL_ERROR;
    h->type = type;
    *output = h;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    (void)type;
    free(handle);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    (void)env; (void)attribute; (void)value; (void)length;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    (void)dbc; (void)attribute; (void)value; (void)length;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength, SQLCHAR *out,
                                   SQLSMALLINT outMax, SQLSMALLINT *outLength, SQLUSMALLINT completion)
{
    (void)window; (void)out; (void)outMax; (void)completion;
    if (outLength)
        *outLength = 0;
    const char *file = getenv("DOVREK_RECORDED_CONNECTIONS");
    if (file) {
        FILE *f = fopen(file, "a");
        if (f) {
            const size_t n = inLength == SQL_NTS ? strlen((const char *)in) : (size_t)inLength;
            fwrite(in, 1, n, f);
            fputc('\n', f);
            fclose(f);
        }
    }
    ((struct handle *)dbc)->failed = 1;
    return SQL_ERROR;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR *state,
                                SQLINTEGER *native, SQLCHAR *text, SQLSMALLINT textMax, SQLSMALLINT *textLength)
{
    (void)type;
    const struct handle *h = handle;
    if (!h || !h->failed || record != 1)
        return SQL_NO_DATA;
    const char *message = getenv("DOVREK_RECORDING_DRIVER_ERROR");
    if (!message)
        message = "[Recording][ODBC Driver for tests]Login timeout expired";
    if (state)
        memcpy(state, "08001", 6);
    if (native)
        *native = 0;
    const size_t n = strlen(message);
    if (textLength)
        *textLength = (SQLSMALLINT)n;
    if (text && textMax > 0) {
        const size_t m = n < (size_t)textMax - 1 ? n : (size_t)textMax - 1;
        memcpy(text, message, m);
        text[m] = '\0';
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc)
{
    (void)dbc;
    return SQL_SUCCESS;
}

#ifdef DOVREK_TDS_EXPORTS
/* One of FreeTDS's own entry points, as builds that export them carry it. */
void tds_alloc_socket(void);
void tds_alloc_socket(void) {}
#endif
