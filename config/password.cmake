# Password protection: the stored form of passwords and its shared settings.
add_library(tw_password STATIC
  password_settings.cpp
  password_cipher.cpp
)
target_link_libraries(tw_password PUBLIC tw_config OpenSSL::Crypto yaml-cpp)
tidewatch_warnings(tw_password)
