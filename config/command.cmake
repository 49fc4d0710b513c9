# Regular expressions: the only target that knows the engine.
add_library(tw_regex STATIC regex.cpp)
target_link_libraries(tw_regex PRIVATE Boost::regex)
tidewatch_warnings(tw_regex)
