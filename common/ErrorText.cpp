#include "common/ErrorText.h"

#include <exception>

#include "common/Exception.h"

std::string CurrentErrorText(const char* unknown)
{
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return unknown;
    }
}
