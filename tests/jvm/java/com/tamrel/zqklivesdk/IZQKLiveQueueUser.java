package com.tamrel.zqklivesdk;

// Test stand-in of the app's room-user class: the native side creates it with the no-argument
// constructor and writes userId once.
public class IZQKLiveQueueUser {
    public int userId;

    public IZQKLiveQueueUser() {}
}
